help
help Records
SELECT Name, Count, Price FROM Records WHERE Count > 2 ORDER BY Name DESC
INSERT INTO Records (Name, Count, Price) VALUES ('new', 9, 1.25)
UPDATE Records SET Count = 50, Done = 0 WHERE Name = 'abc'
DELETE FROM Records WHERE Count < 3 OR Born > '2030-01-01'
SELECT Name, Count, Price, Done FROM Records ORDER BY Count DESC, Name
SELECT * FROM
DELETE FROM Nowhere
UPDATE Records SET Count = Count + 1
INSERT INTO Records (Name, Nothing) VALUES ('x', 1)
SELECT Name FROM Records WHERE Name = 'new' OR Count = 3
SELECT Name FROM Records WHERE Count = 5.5 OR Count = 3000000000 OR Count = -99999999999999999999
UPDATE Records SET Count = 99999999999999999999 WHERE Name = 'new'
INSERT INTO Records (Name, Born) VALUES ('it''s', '2024-02-30')
INSERT INTO Records (Name, Born) VALUES ('it''s', '12/31/2024')
INSERT INTO Records (Name, Born) VALUES ('it''s', '2024-02-29')
SELECT Name, Born FROM Records WHERE Name = 'it''s' OR Count < 5.5
